#!/usr/bin/env bash
# Real faults on the real command: passes killed at chosen system calls and at
# random moments, two runs meeting on one folder, a full disk, links in the
# folder. After a fault the next command on the folder must finish or undo
# what was interrupted, and a full decryption must give back every file as it
# was: content, name and place.
#
#   fault_test.sh ULXJM GROUP
#   GROUP: kill-encrypt | kill-decrypt | kill-store | random | race | disk | names
#
# FAULT_POINTS=N   kill points per system call in the sweeps (default 6)
# FAULT_SEED=N     replays the random kills of an earlier run (it prints its seed)
# FAULT_KEEP=1     keeps the folders of failed cases
# Exit: 0 passed, 1 failed, 77 skipped (a tool or a tmpfs mount is missing).
set -u -o pipefail
ULXJM=$(realpath "$1")
GROUP=$2
HERE=$(dirname "$(realpath "$0")")
# shellcheck source=fault_lib.sh
source "$HERE/fault_lib.sh"

for tool in strace openssl timeout setfattr; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (bash tools/setup-deps installs it)"
    exit 77
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ulx-faults.XXXXXX")
MOUNTED=
cleanup() {
  [ -z "$MOUNTED" ] || umount "$MOUNTED" 2>/dev/null || umount -l "$MOUNTED"
  if [ "$FAILS" != 0 ] && [ -n "${FAULT_KEEP:-}" ]; then
    say "failed cases kept under $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
printf 'MZ stand-in\n' >"$WORK/ulxjm.exe"
template additions make_additions
template std make_tree

MSG_BUSY="该文件夹正在被另一个岚栩只读加密处理"

# ---------------------------------------------------------------- kills at system calls

# The calls a pass could be cut at; each kind of pass is swept over the ones
# its reference run makes.
KILL_CALLS=rename,renameat,renameat2,unlink,unlinkat,write,pwrite64,writev,ftruncate,fsync,fdatasync,mkdir,mkdirat,rmdir

# points COUNT: FAULT_POINTS invocation numbers spread over 1..COUNT.
points() {
  local k=$1 p=${FAULT_POINTS:-6} i
  if [ "$k" -le "$p" ]; then
    seq 1 "$k"
  else
    for ((i = 0; i < p; i++)); do echo $((1 + i * (k - 1) / (p - 1))); done | uniq
  fi
}

sweep() {
  local kind=$1 sc k n
  new_case "$kind: reference run, system calls per thread"
  setup "$kind" || { end_case; return; }
  strace -f -qq -o "$C/trace" -e trace="$KILL_CALLS" "$ULXJM" "${PASS[@]}" <"$C/pw" >"$C/out" 2>&1
  thread_counts "$C/trace" | LC_ALL=C sort >"$WORK/counts-$kind"
  say "     $(tr '\n' ' ' <"$WORK/counts-$kind")"
  [ -s "$WORK/counts-$kind" ] || fail "the reference run made none of: $KILL_CALLS"
  end_case
  while read -r sc k; do
    for n in $(points "$k"); do
      new_case "$kind killed at $sc #$n: strace -f -e inject=$sc:signal=KILL:when=$n ulxjm ${PASS[0]}"
      setup "$kind" || { end_case; continue; }
      # (braces: no "Killed" line from the shell)
      { timeout -k 5 120 strace -f -qq -o /dev/null -e trace="$sc" \
        -e inject="$sc:signal=KILL:when=$n" "$ULXJM" "${PASS[@]}" <"$C/pw" >"$C/pass.out"; } 2>/dev/null
      RC=$?
      [ "$RC" = 137 ] || say "     not killed: the pass ended with $RC"
      check_after "$kind"
      end_case
    done
  done <"$WORK/counts-$kind"
}

# ---------------------------------------------------------------- kills at random moments

random_kills() {
  local seed=${FAULT_SEED:-$(($(date +%s) % 32768))} kinds nexts i kind delay next pid rc
  RANDOM=$seed
  say "random kills, seed $seed (FAULT_SEED=$seed replays the same delays)"
  kinds=(encrypt-normal encrypt-higher encrypt-highest decrypt-normal decrypt-highest extract take add)
  nexts=(status list verify)
  for i in $(seq 0 29); do
    kind=${kinds[i % 8]}
    delay=$((RANDOM % 301))
    next=${nexts[RANDOM % 3]}
    case $kind in
      *-normal) template wide make_wide_tree ;;
      *) template mid make_mid_tree ;;
    esac
    new_case "$kind killed with kill -9 after $delay ms, then ulxjm $next"
    setup "$kind" || { end_case; continue; }
    "$ULXJM" "${PASS[@]}" <"$C/pw" >"$C/pass.out" 2>&1 &
    pid=$!
    sleep "$(printf '0.%03d' "$delay")"
    kill -9 "$pid" 2>/dev/null
    { wait "$pid"; } 2>/dev/null
    rc=$?
    [ "$rc" = 137 ] || say "     not killed: the pass ended with $rc first"
    check_after "$kind" "$next"
    end_case
  done
}

# Normal strength moves only the top level: many entries there make the
# pass last a few hundred ms.
make_wide_tree() {
  local i
  make_tree "$1"
  for i in $(seq 1 3000); do printf 'entry %s\n' "$i" >"$1/e$i.dat"; done
}

# For the strength passes: more files in the folders they take or copy out,
# and one bigger file encrypted whole.
make_mid_tree() {
  local i
  make_tree "$1"
  for i in $(seq 1 160); do put "$1/多/d$((i % 8))/f$i.bin" $((i * 197 % 6000)); done
  put "$1/长 文件.txt" $((6 * 1024 * 1024))
}

# ---------------------------------------------------------------- two runs meet

# start_waiting CMD...: starts the command with a FIFO as standard input kept
# open without a line, and waits until it blocks reading its password.
start_waiting() {
  mkfifo "$C/fifo"
  "$ULXJM" "$@" --password-stdin <"$C/fifo" >"$C/first.out" 2>&1 &
  FIRST=$!
  exec {KEEP}>"$C/fifo"
  if ! wait_for 20 at_stdin_read "$FIRST"; then
    fail "the first run never waited at its password prompt"
    return 1
  fi
}

# finish_waiting: gives the first run its password; it must succeed.
finish_waiting() {
  printf '%s\n' "$PW" >&"$KEEP"
  exec {KEEP}>&-
  wait_pid "$FIRST" 120
  [ "$RC" = 0 ] || {
    fail "the first run ended with $RC after the other was refused:"
    sed 's/^/       /' "$C/first.out" | tail -5
  }
}

# wait_pid PID SECONDS: waits for a child; kills it when it takes longer.
wait_pid() {
  timeout "$2" tail -s 0.05 --pid="$1" -f /dev/null || kill -9 "$1" 2>/dev/null
  { wait "$1"; } 2>/dev/null
  RC=$?
}

# refused WHAT: the last ux run was refused as busy and changed nothing.
refused() {
  if [ "$RC" != 2 ] || ! grep -q "$MSG_BUSY" "$C/out"; then
    fail "$1 was not refused as busy (exit $RC, want 2 and \"$MSG_BUSY\"):"
    sed 's/^/       /' "$C/out" | tail -3
  fi
  [ "$(listing "$D")" = "$BEFORE" ] || fail "$1 changed the folder although refused"
}

# pause_at_file NAME CMD...: runs a pass under strace, held for 5 s at its
# first rename of the file NAME; returns once it is held there. The pass
# renames by names relative to an open folder, and `-P` matches the path a
# call passes: so NAME is a bare name, one file of the tree has it, and only
# its renames are traced, delayed and counted (`when=1`).
pause_at_file() {
  local name=$1
  shift
  say "     holding the pass 5 s at its rename of $name"
  timeout -k 5 120 strace -f -qq -o "$C/trace" -P "$name" -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_enter=5000000:when=1 \
    "$ULXJM" "$@" <"$C/pw" >"$C/first.out" 2>&1 &
  FIRST=$!
  wait_for 30 grep -qsF "\"$name" "$C/trace" || { fail "the pass never renamed $name"; return 1; }
}

# ---------------------------------------------------------------- Ctrl+C

# Ctrl+C in the middle of the pass ends a highest encryption with one
# message and a summary that says cancelled; status and verify say the
# folder is not finished and exit 1; encrypt finishes it.
#
# The signal goes to the process, as a terminal sends it, once 40 files have
# their encrypted names; each rename waits 20 ms so the pass is still
# running then. (A signal strace injects goes to the thread that made the
# call: on a helper thread, which leaves Ctrl+C to the pass's own thread, it
# would never be seen.)
interrupt() {
  template mid make_mid_tree
  new_case "Ctrl+C during a highest encryption: one message, the folder pending, then finished"
  cp -a "$TPL" "$D"
  timeout -k 5 120 strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_exit=20000 \
    "$ULXJM" encrypt "$D" --strength highest --yes --password-stdin --exe "$WORK/ulxjm.exe" \
    <"$C/pw" >"$C/out" 2>&1 &
  local job=$! tracer="" pass="" k
  for k in $(seq 1200); do
    [ -n "$tracer" ] || tracer=$(pgrep -P "$job" | head -1)
    [ -z "$tracer" ] || [ -n "$pass" ] || pass=$(pgrep -P "$tracer" | head -1)
    [ -n "$pass" ] && [ "$(find "$D" -name '*.zpwenc0' | wc -l)" -ge 40 ] && break
    sleep 0.05
  done
  [ -n "$pass" ] && kill -INT "$pass" 2>/dev/null
  wait "$job"
  RC=$?
  [ "$RC" = 1 ] || fail "a cancelled encryption: want exit 1, got $RC"
  [ "$(grep -c "操作已被取消" "$C/out")" = 1 ] ||
    fail "want the cancel said once: $(cat "$C/out")"
  grep -q "加密已取消" "$C/out" || fail "the summary does not say cancelled: $(cat "$C/out")"
  ! grep -q "加密完成" "$C/out" || fail "a cancelled pass calls itself complete: $(cat "$C/out")"
  # What the cancel never reached is not done, but it did not fail.
  grep "^进度" "$C/out" | tail -1 | grep -q " 失败 0$" ||
    fail "a cancel counted as failures: $(grep "^进度" "$C/out" | tail -1)"
  for cmd in status verify; do
    if [ $cmd = status ]; then ux status "$D"; else ux verify "$D" --password-stdin; fi
    [ "$RC" = 1 ] || fail "$cmd of the cancelled folder: want exit 1, got $RC"
    grep -q "加密没有完成" "$C/out" || fail "$cmd does not say it is unfinished: $(cat "$C/out")"
  done
  # A wrong password to finish it: refused once, in one line, no progress.
  RC=0
  "$ULXJM" encrypt "$D" --yes --password-stdin --exe "$WORK/ulxjm.exe" <<<"wrong" >"$C/out" 2>&1 ||
    RC=$?
  [ "$RC" = 2 ] || fail "finishing with a wrong password: want exit 2, got $RC"
  [ "$(grep -c "密码不正确" "$C/out")" = 1 ] || fail "want the wrong password said once: $(cat "$C/out")"
  ! grep -q "进度" "$C/out" || fail "a refused pass shows progress: $(cat "$C/out")"
  ux encrypt "$D" --yes --password-stdin --exe "$WORK/ulxjm.exe"
  [ "$RC" = 0 ] || fail "encrypt did not finish the cancelled folder: $RC $(cat "$C/out")"
  ux status "$D"
  [ "$RC" = 0 ] || fail "status after finishing: want exit 0, got $RC"
  check_after encrypt-highest
  end_case
}

race() {
  interrupt
  template std make_tree
  new_case "encrypt waits at its password prompt; a second encrypt and a status meanwhile"
  cp -a "$TPL" "$D"
  if start_waiting encrypt "$D" --strength highest --yes --exe "$WORK/ulxjm.exe"; then
    BEFORE=$(listing "$D")
    ux encrypt "$D" --strength normal --password-stdin --yes --exe "$WORK/ulxjm.exe"
    refused "a second encrypt"
    ux status "$D"
    if [ "$RC" != 0 ] || ! grep -q '状态: 未加密' "$C/out"; then
      fail "status meanwhile: exit $RC, $(grep '状态' "$C/out")"
    fi
    finish_waiting
    is_encrypted "$D" || fail "the first encrypt did not encrypt the folder"
    decrypt_all "$D"
    same_tree "$TPL" "$D" "the folder"
  fi
  end_case

  new_case "decrypt waits at its password prompt; a second decrypt meanwhile"
  cp -a "$TPL" "$D"
  if encrypt_ok "$D" highest && start_waiting decrypt "$D"; then
    BEFORE=$(listing "$D")
    ux decrypt "$D" --password-stdin
    refused "a second decrypt"
    finish_waiting
    [ ! -e "$D/ulxjm" ] || fail "the store is still there"
    same_tree "$TPL" "$D" "the folder"
  fi
  end_case

  local kind
  for kind in encrypt-highest decrypt-highest; do
    new_case "$kind held mid-pass; a second ${kind%-*}, then status, meanwhile"
    setup "$kind" || { end_case; continue; }
    # Both passes rename it midway: deep in the tree, after the top level.
    if pause_at_file deep.bin "${PASS[@]}"; then
      BEFORE=$(listing "$D")
      ux "${PASS[@]}"
      refused "a second ${kind%-*}"
      ux status "$D"
      [ "$RC" = 0 ] || fail "status while the pass runs ended with $RC"
      [ -d "/proc/$FIRST" ] || fail "the held pass ended before the others were done"
      wait_pid "$FIRST" 120
      [ "$RC" = 0 ] || fail "the held pass ended with $RC: $(tail -3 "$C/first.out")"
      [ "$kind" = decrypt-highest ] || decrypt_all "$D"
      same_tree "$TPL" "$D" "the folder"
    fi
    end_case
  done

  local round p1 p2 r1
  for round in 1 2 3; do
    new_case "two decrypts started together on one store, round $round"
    cp -a "$TPL" "$D"
    encrypt_ok "$D" highest || { end_case; continue; }
    "$ULXJM" decrypt "$D" --password-stdin <"$C/pw" >"$C/o1" 2>&1 &
    p1=$!
    "$ULXJM" decrypt "$D" --password-stdin <"$C/pw" >"$C/o2" 2>&1 &
    p2=$!
    wait_pid "$p1" 120
    r1=$RC
    wait_pid "$p2" 120
    say "     exit codes $r1 and $RC"
    case "$r1 $RC" in
      "0 2") grep -q "$MSG_BUSY\|没有加密" "$C/o2" || fail "the refused run says: $(cat "$C/o2")" ;;
      "2 0") grep -q "$MSG_BUSY\|没有加密" "$C/o1" || fail "the refused run says: $(cat "$C/o1")" ;;
      *) fail "want one run with 0 and one refused with 2" ;;
    esac
    [ ! -e "$D/ulxjm" ] || fail "the store is still there"
    same_tree "$TPL" "$D" "the folder"
    end_case
  done
}

# ---------------------------------------------------------------- a full disk

# A small tmpfs holds the folder; a filler leaves LEVEL KiB free.
make_disk_tree() {
  make_tree "$1"
  put "$1/大 文件.txt" $((300 * 1024))
}

fill_to() {
  local free
  rm -f "$MOUNTED/filler"
  free=$(($(stat -f -c '%a * %S' "$MOUNTED") - $1 * 1024))
  [ "$free" -le 0 ] || fallocate -l "$free" "$MOUNTED/filler"
  say "     free space now $(($(stat -f -c '%a * %S' "$MOUNTED") / 1024)) KiB"
}

disk() {
  local mnt=$WORK/mnt level rc
  mkdir -p "$mnt"
  if ! mount -t tmpfs -o size=3m,mode=0755 tmpfs "$mnt" 2>"$WORK/mount.err"; then
    say "skipped: cannot mount a tmpfs here: $(cat "$WORK/mount.err")"
    exit 77
  fi
  MOUNTED=$mnt
  template disk make_disk_tree

  # Below the largest file (300 KiB, rewritten through a whole copy) and a
  # 64 KiB reserve the pass is refused before it starts, in the medium's
  # words. Above it the pass runs to its end in one run, though the files
  # rewritten whole (about 405 KiB) do not fit at once: it takes them a
  # batch at a time.
  for level in 0 16 120 200 400 560; do
    new_case "encrypt highest on a full disk, $level KiB free"
    rm -rf "${mnt:?}"/*
    D=$mnt/d
    cp -a "$TPL" "$D"
    fill_to "$level"
    ux encrypt "$D" --strength highest --password-stdin --yes --exe "$WORK/ulxjm.exe"
    rc=$RC
    say "     encrypt ended with $rc"
    if [ "$level" -lt 364 ]; then
      [ "$rc" = 2 ] || fail "less free than the pass needs: want the refusal (exit 2), got $rc"
      grep -q "空间不足" "$C/out" || fail "the refusal does not say the disk is full: $(cat "$C/out")"
    elif [ "$rc" != 0 ]; then
      fail "room for the largest file, but the encryption did not end well (exit $rc): $(cat "$C/out")"
    fi
    if [ "$rc" = 2 ]; then
      [ ! -e "$D/ulxjm" ] || fail "refused, but an ulxjm folder was left"
      same_tree "$TPL" "$D" "the refused folder"
    fi
    rm -f "$mnt/filler"
    check_after encrypt-highest
    end_case
  done

  for level in 0 16 120 200 400 560; do
    new_case "decrypt highest on a full disk, $level KiB free"
    rm -rf "${mnt:?}"/*
    D=$mnt/d
    cp -a "$TPL" "$D"
    encrypt_ok "$D" highest || { end_case; continue; }
    BEFORE=$(listing "$D")
    fill_to "$level"
    ux decrypt "$D" --password-stdin
    rc=$RC
    say "     decrypt ended with $rc"
    if [ "$level" -lt 364 ]; then
      [ "$rc" = 2 ] || fail "less free than the pass needs: want the refusal (exit 2), got $rc"
      grep -q "空间不足" "$C/out" || fail "the refusal does not say the disk is full: $(cat "$C/out")"
    fi
    if [ "$level" -ge 364 ] && [ "$rc" != 0 ]; then
      fail "room for the largest file, but the decryption did not end well (exit $rc): $(cat "$C/out")"
    fi
    [ "$rc" -le 2 ] || fail "want exit 0, 1 or 2, got $rc"
    [ "$rc" != 2 ] || [ "$(listing "$D")" = "$BEFORE" ] || fail "refused, but the folder changed"
    rm -f "$mnt/filler"
    check_after decrypt-highest
    end_case
  done

  new_case "a write-protected medium: every writing command refuses up front, in its words"
  rm -rf "${mnt:?}"/*
  D=$mnt/d
  cp -a "$TPL" "$D"
  cp -a "$TPL" "$mnt/plain"
  if encrypt_ok "$D" higher; then
    BEFORE=$(listing "$mnt")
    if mount -o remount,ro "$mnt" 2>"$WORK/mount.err"; then
      for cmd in decrypt take add encrypt; do
        case $cmd in
          decrypt) ux decrypt "$D" --password-stdin ;;
          take) ux take "$D" "大 文件.txt" --to "$WORK/out" --password-stdin ;;
          add) ux add "$D" "$WORK/tpl" --password-stdin ;;
          encrypt) ux encrypt "$mnt/plain" --yes --password-stdin --exe "$WORK/ulxjm.exe" ;;
        esac
        [ "$RC" = 2 ] || fail "$cmd on a read-only medium: want exit 2, got $RC"
        grep -q "错误代码为：19" "$C/out" || fail "$cmd does not give the medium's reason: $(cat "$C/out")"
      done
      [ "$(listing "$mnt")" = "$BEFORE" ] || fail "the read-only medium changed"
      mount -o remount,rw "$mnt"
    else
      say "     cannot remount read-only here: $(cat "$WORK/mount.err")"
    fi
    check_after decrypt-higher
  fi
  end_case
}

# ---------------------------------------------------------------- names and links

names() {
  local sums
  new_case "links to a file outside and to siblings, highest strength"
  mkdir -p "$D/sub"
  put "$C/outside.txt" 1025
  put "$C/outside.bin" 3000
  put "$D/sib.txt" 1025
  put "$D/sib.bin" 3000
  put "$D/sub/s.jpg" 2000
  ln -s ../outside.txt "$D/out-rel.txt"
  ln -s "$C/outside.bin" "$D/out-abs.bin"
  ln -s sib.txt "$D/to-sib.txt"
  ln -s sib.bin "$D/to-sib.bin"
  ln -s ../sib.bin "$D/sub/up.bin"
  ln -s s.jpg "$D/sub/to-s.jpg"
  cp -a "$D" "$C/orig"
  sums=$(sha256sum "$C"/outside.*)
  ux encrypt "$D" --strength highest --password-stdin --yes --exe "$WORK/ulxjm.exe"
  say "     encrypt ended with $RC"
  crashed "$RC" && fail "encrypt crashed ($RC)"
  [ "$(sha256sum "$C"/outside.*)" = "$sums" ] || fail "encrypt changed the files outside"
  decrypt_all "$D"
  [ "$(sha256sum "$C"/outside.*)" = "$sums" ] || fail "decrypt changed the files outside"
  same_tree "$C/orig" "$D" "the folder with links"
  end_case

  new_case "add a name the store already holds: a.bin comes in as a[1].bin, encrypted"
  cp -a "$TPL" "$D"
  if encrypt_ok "$D" highest; then
    cp -a "$WORK/tpl/additions" "$C/s"
    ux add "$D" "$C/s/a.bin" --password-stdin
    say "     add ended with $RC"
    [ "$RC" = 0 ] || [ "$RC" = 1 ] || fail "add ended with $RC"
    local f="$D/ulxjm/ffffff/a[1].bin.zpwenc0"
    if [ -f "$f" ]; then
      [ "$(tail -c 9 "$f")" = tuotuoyan ] || fail "a[1].bin.zpwenc0 does not end in the maker word"
    else
      fail "no a[1].bin.zpwenc0 in the store: $(find "$D/ulxjm/ffffff" -mindepth 1 -maxdepth 1 -printf '%f ')"
    fi
    ux verify "$D" --password-stdin
    if [ "$RC" != 0 ] || ! grep -q '0 个会失败；0 个文件没有强度加密' "$C/out"; then
      fail "verify after the add: exit $RC: $(tail -1 "$C/out")"
    fi
    decrypt_all "$D"
    cp -a "$TPL" "$C/want"
    cp "$WORK/tpl/additions/a.bin" "$C/want/a[1].bin"
    same_tree "$C/want" "$D" "the folder"
  fi
  end_case
}

# ---------------------------------------------------------------- main

case $GROUP in
  kill-encrypt) for k in encrypt-normal encrypt-higher encrypt-highest; do sweep "$k"; done ;;
  kill-decrypt) for k in decrypt-normal decrypt-highest; do sweep "$k"; done ;;
  kill-store) for k in extract take add; do sweep "$k"; done ;;
  random) random_kills ;;
  race) race ;;
  disk) disk ;;
  names) names ;;
  *)
    echo "unknown group $GROUP" >&2
    exit 2
    ;;
esac
say "$GROUP: $CASES cases, $FAILS failures"
[ "$FAILS" = 0 ]
