# Extracts the messages of the sources into RAW with xgettext.
#   cmake -DXGETTEXT=... -DLIST=<sources.txt> -DVERSION=... -DRAW=<output>
#         -P ExtractMessages.cmake   (run in the source folder)
#
# Some messages break their lines with "\r\n" on purpose: message boxes,
# logs and mail texts keep CRLF, and a translation must match the msgid
# byte for byte. xgettext keeps such msgids as they are, but warns about
# every "\r" it writes into the template, a style hint that does not apply
# here. That one warning is left out of what the extraction prints; every
# other message of xgettext is shown. The warnings are read in English, so
# the filter does not depend on the build's language.

set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --force-po --sort-output --no-location
          --keyword=Tr --keyword=TrDomain:2 --keyword=VL_TR_NOOP
          --keyword=Dt --keyword=Dlg
          --package-name=Velkor --package-version=${VERSION}
          --files-from=${LIST} --output=${RAW}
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
