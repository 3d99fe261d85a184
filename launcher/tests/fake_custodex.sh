#!/bin/sh
# Stands in for the program inside the launcher's test runtime; the first argument chooses what it does.
case "$1" in
  exit) exit "$2" ;;
  kill-self) kill -s "$2" $$; sleep 5; exit 99 ;;
  args) shift; for a in "$@"; do printf '%s\n' "$a"; done ;;
  env) env > "$2" ;;
  --check-archive) printf 'check-archive %s\n' "$2" ;;
  wait-signals)
    # Counts every SIGINT, SIGTERM and SIGHUP until told to finish; writes its pid to MARKER.ready
    # when it listens; gives up by itself after about a minute.
    rec="$2"; : > "$rec"
    trap 'echo INT >> "$rec"' INT
    trap 'echo TERM >> "$rec"' TERM
    trap 'echo HUP >> "$rec"' HUP
    echo $$ > "$3.ready"
    n=0
    while [ ! -e "$3.finish" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done
    [ -e "$3.finish" ] || exit 98
    ;;
  '') echo "started without arguments" ;;
  *) echo "unknown: $*" >&2; exit 97 ;;
esac
