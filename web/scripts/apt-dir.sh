# Sourced by the web build scripts that download from the archive (apt-get source, apt-get
# download). apt, run as root, downloads as its own unprivileged user (_apt); a folder that user
# cannot write makes it download as root instead, with a warning for every file. apt_dir makes an
# empty folder that apt's user can write, in the temporary directory, and prints it: download
# there, then move what arrived to where it belongs (apt_move_out).
apt_dir() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/usagi-apt.XXXXXX")
    if [ "$(id -u)" -eq 0 ] && id -u _apt >/dev/null 2>&1; then
        chown _apt "$dir"
    fi
    echo "$dir"
}

# apt_move_out DIR DEST: everything in DIR into DEST, owned as DEST is, and DIR removed.
apt_move_out() {
    local dir=$1 dest=$2 f
    if [ "$(id -u)" -eq 0 ]; then
        chown -R --reference="$dest" "$dir"
    fi
    for f in "$dir"/* "$dir"/.[!.]*; do
        [ -e "$f" ] || continue
        rm -rf "${dest:?}/$(basename "$f")"
        mv "$f" "$dest/"
    done
    rmdir "$dir"
}
