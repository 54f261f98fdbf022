#!/usr/bin/env bash
# readme_session_test.sh QUELVAR SAMPLE_IMAGE README: runs the example session of the README's
# section on the command against the sample disk and checks that every command prints what the
# README shows, word for word (with the README's /home/me standing for a fresh home folder).
set -euo pipefail
quelvar="$1" image="$2" readme="$3"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" TZ=UTC

# The session: the code block after "An example session".
session="$(awk '/^An example session/ {found = 1; next}
                found && /^```/ {if (inside) exit; inside = 1; next}
                inside {print}' "$readme")"
[ -n "$session" ] || { echo "no example session in $readme" >&2; exit 1; }

failed=0 command="" expected=""
check() {
    [ -n "$command" ] || return 0
    local actual
    case "$command" in
        "export QZDISKCLIENT_DISKS="*) export QZDISKCLIENT_DISKS="$image"; actual="" ;;
        quelvar\ *) actual="$(eval "\"\$quelvar\" ${command#quelvar }" 2>&1 || true)" ;;
        *) echo "the session runs quelvar only: $command" >&2; failed=1; return ;;
    esac
    local want="${expected//\/home\/me/$home}"
    if [ "$actual" != "$want" ]; then
        echo "\$ $command" >&2
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$actual") >&2 || true
        failed=1
    fi
}
while IFS= read -r line; do
    if [[ "$line" == '$ '* ]]; then
        check
        command="${line#\$ }" expected=""
    else
        expected+="${expected:+$'\n'}$line"
    fi
done <<<"$session"
check
[ "$failed" = 0 ] && echo "the README's example session matches the output"
exit "$failed"
