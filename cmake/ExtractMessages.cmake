# Extracts the messages of the sources into RAW with xgettext.
#   cmake -DXGETTEXT=... -DLIST=<sources.txt> -DFORMS=<forms.txt>
#         -DFORMS_OUT=<forms.cpp> -DVERSION=... -DRAW=<output>
#         -P ExtractMessages.cmake   (run in the source folder)
#
# The Designer forms (FORMS lists them) show their texts through
# QCoreApplication::translate, which the programs answer from the same
# catalogues; every <string> of a form that is not marked notr="true" is a
# message too. They are written as Tr("...") calls into FORMS_OUT, which
# xgettext reads with the sources, so the template stays one sorted list.
#
# Some messages break their lines with "\r\n" on purpose: message boxes,
# logs and mail texts keep CRLF, and a translation must match the msgid
# byte for byte. xgettext keeps such msgids as they are, but warns about
# every "\r" it writes into the template, a style hint that does not apply
# here. That one warning is left out of what the extraction prints; every
# other message of xgettext is shown. The warnings are read in English, so
# the filter does not depend on the build's language.

# The texts of one form, decoded from XML, as C string literals.
function(vl_form_messages file out_var)
  file(READ ${file} xml)
  # List separators and brackets would split or join the matches below.
  string(REPLACE ";" "@VL_SEMICOLON@" xml "${xml}")
  string(REPLACE "[" "@VL_OPEN@" xml "${xml}")
  string(REPLACE "]" "@VL_CLOSE@" xml "${xml}")
  string(REGEX MATCHALL "<string[ \t\r\n][^>]*>[^<]*</string>|<string>[^<]*</string>" matches "${xml}")
  set(literals "")
  foreach(m IN LISTS matches)
    if(m MATCHES "^<string[^>]*notr=\"true\"")
      continue()
    endif()
    string(REGEX REPLACE "^<string[^>]*>" "" text "${m}")
    string(REGEX REPLACE "</string>$" "" text "${text}")
    if(text STREQUAL "")
      continue()
    endif()
    string(REPLACE "@VL_SEMICOLON@" ";" text "${text}")
    string(REPLACE "@VL_OPEN@" "[" text "${text}")
    string(REPLACE "@VL_CLOSE@" "]" text "${text}")
    string(REPLACE "&#10;" "\n" text "${text}")
    string(REPLACE "&#13;" "\r" text "${text}")
    string(REPLACE "&#9;" "\t" text "${text}")
    if(text MATCHES "&#")
      message(FATAL_ERROR "${file}: character reference in \"${text}\" is not handled")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "&lt;" "<" text "${text}")
    string(REPLACE "&gt;" ">" text "${text}")
    string(REPLACE "&quot;" "\\\"" text "${text}")
    string(REPLACE "&apos;" "'" text "${text}")
    string(REPLACE "&amp;" "&" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(APPEND literals "Tr(\"${text}\");\n")
  endforeach()
  set(${out_var} "${literals}" PARENT_SCOPE)
endfunction()

set(_form_calls "// Generated from the Designer forms: their texts, for xgettext.\n")
if(FORMS)
  file(STRINGS ${FORMS} _forms)
  foreach(_form IN LISTS _forms)
    vl_form_messages(${_form} _calls)
    string(APPEND _form_calls "${_calls}")
  endforeach()
endif()
file(WRITE ${FORMS_OUT} "${_form_calls}")

set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --force-po --sort-output --no-location
          --keyword=Tr --keyword=TrDomain:2 --keyword=VL_TR_NOOP
          --keyword=Dt --keyword=Dlg
          --package-name=Velkor --package-version=${VERSION}
          --files-from=${LIST} --output=${RAW} ${FORMS_OUT}
  RESULT_VARIABLE result
  ERROR_VARIABLE diagnostics)
string(REGEX REPLACE "[^\n]*: warning: internationalized messages should not contain the '\\\\r' escape sequence\n"
       "" diagnostics "${diagnostics}")
string(STRIP "${diagnostics}" diagnostics)
if(diagnostics)
  message(NOTICE "${diagnostics}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${result}")
endif()
