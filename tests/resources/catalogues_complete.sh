#!/bin/sh
# Every shipped catalogue translates every message of the template, with
# matching format directives: a message added without its translation shows
# English in the middle of a translated window.
set -u
locale_dir=$1
template=$locale_dir/velkor.pot
status=0
for po in "$locale_dir"/*/velkor.po; do
  [ -f "$po" ] || continue
  merged=$(mktemp) || exit 1
  if ! msgmerge --quiet --no-fuzzy-matching -o "$merged" "$po" "$template" 2>/dev/null; then
    echo "$po: cannot be merged with the template"; status=1
  else
    missing=$(msgattrib --untranslated --no-obsolete "$merged" | grep -c '^msgid "' || true)
    # The header counts as one entry.
    if [ "$missing" -gt 1 ]; then
      echo "$po: $((missing - 1)) message(s) of the template untranslated:"
      msgattrib --untranslated --no-obsolete "$merged" | grep -A1 '^msgid' | head -40
      status=1
    fi
    if ! msgfmt --check-format -o /dev/null "$merged" 2>/dev/null; then
      echo "$po: format directives differ from the template's:"
      msgfmt --check-format -o /dev/null "$merged" 2>&1 | grep -v "'\\\\r'" | head -20
      status=1
    fi
  fi
  rm -f "$merged"
done
exit $status
