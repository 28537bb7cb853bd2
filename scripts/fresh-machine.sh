#!/usr/bin/env bash
# scripts/fresh-machine.sh [test|run|both]
#
# Runs the README's test command, its run command, or both (test first),
# each as root in a brand-new Debian 12 made here with debootstrap, on a
# clone of the commit under test: what a newcomer pasting the README into a
# new machine gets. Needs root, debootstrap and git on this machine.
#
# Each command gets a system of its own, so a package that only the other
# command installs cannot hide a gap in a list. Everything lives in one
# scratch folder, mounted inside a private mount namespace, and is removed
# on every way out. The exit status is that of the commands.
set -euo pipefail

usage() { echo "usage: $0 [test|run|both]" >&2; exit 2; }

# --- inside the private mount namespace: prepare one system and run one command
if [[ ${1:-} == --inside ]]; then
  root=${2:-} script=${3:-} timed=${4:-} outer_ns=${5:-} token=${6:-}
  # Only in the mount namespace that the script below made for it, on the
  # system it made: anywhere else the mounts would cover this machine's own
  # /dev and /proc, and the command would install on it.
  refuse() { echo "fresh-machine: --inside refused: $1" >&2; exit 2; }
  [[ $root == /var/tmp/ve2-fresh.*/* && $root != */../* && -d $root ]] || refuse "$root is no system this script made"
  [[ -n $token && -f $root/.fresh-machine-token && $(<"$root/.fresh-machine-token") == "$token" ]] ||
    refuse "$root does not carry this run's token"
  [[ -n $outer_ns && $(readlink /proc/self/ns/mnt) != "$outer_ns" ]] || refuse "not in a mount namespace of its own"
  [[ $(findmnt -n -o PROPAGATION /) == private* ]] || refuse "the mounts here are not private"
  # On a machine / is a mount of its own, which a program that makes a
  # mount namespace of its own (unshare -m) needs to make it private.
  mount --bind "$root" "$root"
  mkdir -p "$root/proc" "$root/dev"
  mount -t proc proc "$root/proc"
  # A /dev of its own: the usual nodes and a new pseudo-terminal instance,
  # so nothing done in there reaches this machine's terminals.
  mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    mknod -m 666 "$root/dev/$name" c "$major" "$minor"
  done
  mkdir -m 755 "$root/dev/pts"
  mkdir -m 1777 "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"

  start=$SECONDS
  set +e
  # A login as root on a new machine: no environment of ours comes along.
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive \
    /bin/bash -c 'cd /root/ve2upd && bash /root/command.sh' </dev/null 2>&1 |
    while IFS= read -r line; do
      printf '%s\n' "$line"
      printf '[%4d:%02d] %s\n' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) "$line" >>"$timed"
    done
  status=${PIPESTATUS[0]}
  # Ends every process the command left behind before the mounts go.
  umount -l "$root/dev/shm" "$root/dev/pts" "$root/dev" "$root/proc" "$root" 2>/dev/null
  exit "$status"
fi

what=${1:-both}
case $what in test | run | both) ;; *) usage ;; esac
[[ $(id -u) == 0 ]] || { echo "$0: needs root (debootstrap, mount, chroot)" >&2; exit 2; }
for tool in debootstrap git unshare chroot; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install -y debootstrap git util-linux)" >&2; exit 2; }
done

repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
if [[ -n $(git -C "$repo" status --porcelain --untracked-files=no) ]]; then
  echo "fresh-machine: note: uncommitted changes are not part of the run; it tests $commit" >&2
fi

# The README's command under a heading: the first sh block after it, as it stands.
readme_command() {
  awk -v head="## $1" '
    $0 == head { found = 1; next }
    found && /^## / { exit }
    found && /^```sh$/ { inblock = 1; next }
    inblock && /^```$/ { exit }
    inblock { print }
  ' "$repo/README.md"
}

# The Debian mirror this machine is configured with, else Debian's own.
debian_mirror() {
  local uri
  uri=$(awk '
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print uris; exit } }
    /^deb / && $3 == "bookworm" { print $2; exit }
  ' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

scratch=$(mktemp -d /var/tmp/ve2-fresh.XXXXXX)
child=
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
    kill -TERM -- "-$child" 2>/dev/null || kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  # The mounts live only in the namespace, which is gone with its
  # processes; a leftover one (never expected) is undone before removal.
  while read -r mnt; do umount -l "$mnt" 2>/dev/null || true; done < <(findmnt -rn -o TARGET | grep -F "$scratch" | sort -r)
  rm -rf --one-file-system "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

t0=$SECONDS
stamp() { printf '[%4d:%02d]' $(((SECONDS - t0) / 60)) $(((SECONDS - t0) % 60)); }

mirror=$(debian_mirror)
echo "fresh-machine: $(stamp) debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$scratch/base" "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
  { tail -n 20 "$scratch/debootstrap.log"; echo "fresh-machine: debootstrap failed" >&2; exit 1; }
# The apt sources this machine uses (updates and security included).
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  cp /etc/apt/sources.list.d/debian.sources "$scratch/base/etc/apt/sources.list.d/"
  rm -f "$scratch/base/etc/apt/sources.list"
fi
made=$SECONDS
echo "fresh-machine: $(stamp) system made"

summary=()
run_one() {
  local name=$1 heading=$2 root="$scratch/$1" cmd
  cmd=$(readme_command "$heading")
  [[ -n $cmd ]] || { echo "fresh-machine: README has no sh block under '## $heading'" >&2; return 1; }
  cp -a "$scratch/base" "$root"
  git clone -q --no-local "$repo" "$root/root/ve2upd"
  git -C "$root/root/ve2upd" checkout -q --detach "$commit"
  printf '%s\n' "$cmd" >"$root/root/command.sh"
  # What --inside checks: this run's token on the system, and that it runs
  # in another mount namespace than this one.
  local token
  token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$token" >"$root/.fresh-machine-token"
  echo "fresh-machine: $(stamp) the README's $heading command, in a new system, on $commit:"
  printf '%s\n' "$cmd"
  local timed="$scratch/$name.timed.log" begin=$SECONDS status=0
  : >"$timed"
  setsid unshare --mount --propagation private -- bash "$repo/scripts/fresh-machine.sh" --inside "$root" \
    "$root/root/command.sh" "$timed" "$(readlink /proc/self/ns/mnt)" "$token" &
  child=$!
  wait "$child" || status=$?
  child=
  local took=$((SECONDS - begin))
  summary+=("== $heading command: exit $status after $((took / 60)) min $((took % 60)) s (times since its start)")
  # Where each stage began (each cmake configure), and what each test run and the demo said.
  while IFS= read -r line; do summary+=("   $line"); done < <(
    grep -E -- '-- The CXX compiler identification|Test project|tests passed|tests failed|Total Test time|\[==========\] .* ran|\[  (PASSED|FAILED)  \]|^\[ *[0-9]+:[0-9]+\] demo: ' "$timed" || true)
  rm -rf --one-file-system "$root"
  return "$status"
}

status=0
if [[ $what == test || $what == both ]]; then run_one test Test || status=$?; fi
if [[ $status == 0 && ($what == run || $what == both) ]]; then run_one run Run || status=$?; fi

echo
echo "fresh-machine: summary (the new system was made in $((made - t0)) s)"
printf '%s\n' "${summary[@]}"
echo "fresh-machine: $(stamp) done, exit $status"
exit "$status"
