#!/usr/bin/env bash
# Completes command lines with the bash completion file given, for the programs found on PATH,
# and compares the offers with what each program takes. Run in a scratch folder holding a
# settings file, a folder and a product with a second script. A record store given third must
# hold runs: their ids are offered after "show".
set -euo pipefail
completion=$1
cd "$2"
store=${3-}
mkdir -p completion/product/Images
touch completion/link.ini completion/product/lpc.ini completion/product/Product.ini
cd completion
source "$completion"
export LC_ALL=C
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# Prints the offers for the command line, which ends where the cursor stands.
offers() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _updater_complete
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failures=0
check() {
  local line=$1 expected=$2 got
  got=$(offers "$line")
  if [[ $got != "$expected" ]]; then
    echo "completing '$line': offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

while IFS='|' read -r line expected; do
  check "$line" "$expected"
done <<'CASES'
updater --ver|--version
updater -|--help --records= --reply-timeout= --version -c= -r= -s -x
updater -c=li|link.ini
updater li|link.ini
updaterctl --product pro|product
updaterctl --js|--json
boardsim --tc|--tcp
lpcfile --bo|--boot
listcrypt -k C3 |decode encode verify
productcheck pro|product
productcheck product |lpc.ini
updater-records li|link.ini
updater-records --res|--result=
updater-records --result=s|signal stopped
updater-records link.ini |export list show
updater-records link.ini --device=X export |csv jsonl
updater-station li|link.ini
CASES
# The station's options come from its --help, which only a package carrying it can give.
if command -v updater-station >/dev/null; then
  check "updater-station --ro" "--rounds="
fi
# The store's runs all completed: a filter typed before "show" narrows the ids offered.
if [[ -n $store ]]; then
  check "updater-records $store show " "$(updater-records "$store" list | awk '{ print $1 }' | sort | paste -sd ' ')"
  check "updater-records $store --result=failed show " ""
fi
((failures == 0))
