#!/usr/bin/env bash
# Makes `apt-get source` work: adds source entries for exactly the archives this machine already
# installs binary packages from, unless source entries are configured already. Nothing here names
# an archive: every address comes from the machine's own apt configuration.
set -euo pipefail

lists=()
[ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && lists+=("$f")
done

has_sources() {
    local f
    for f in "${lists[@]}"; do
        case "$f" in
        *.sources) grep -Eqi '^Types:.*\bdeb-src\b' "$f" && return 0 ;;
        *) grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0 ;;
        esac
    done
    return 1
}

if has_sources; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "apt has no source entries, which the web build needs (apt-get source). As root, run:"
    echo "  $0"
    exit 1
fi

out_list=/etc/apt/sources.list.d/usagi-web-src.list
out_deb822=/etc/apt/sources.list.d/usagi-web-src.sources
: >"$out_list.new"
: >"$out_deb822.new"
for f in "${lists[@]}"; do
    case "$f" in
    *.sources)
        # One stanza per paragraph; a stanza that installs binaries ("deb") gets a twin for sources.
        awk '
            function flush() {
                if (stanza != "" && binary && enabled) { print stanza; print "" }
                stanza = ""; binary = 0; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[[:space:]]*$/ { flush(); next }
            /^#/ { next }
            tolower($1) == "types:" {
                for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
                stanza = stanza (stanza == "" ? "" : "\n") "Types: deb-src"
                next
            }
            tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
            { stanza = stanza (stanza == "" ? "" : "\n") $0 }
            END { flush() }
        ' "$f" >>"$out_deb822.new"
        ;;
    *)
        sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$out_list.new"
        ;;
    esac
done
for out in "$out_list" "$out_deb822"; do
    if [ -s "$out.new" ]; then mv "$out.new" "$out"; else rm -f "$out.new"; fi
done
echo "Added apt source entries derived from the configured archives; updating the package lists."
DEBIAN_FRONTEND=noninteractive apt-get update -qq
