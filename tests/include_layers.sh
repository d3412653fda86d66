#!/bin/sh
# Fails, naming the offending lines, when a folder includes a header of a layer above its own.
# The layers from the bottom up; a folder may include its own headers and those of lower layers.
# app/ and cli/ are the two front ends: neither includes the other. Tests stand where their
# library stands; tests/support/ and the peer-program runner tests/interop/peers.h (which knows
# nothing of the engine) serve every test folder. fuzz/ and bench/ are tools outside the layers.
# Only app/ and the window's tests include Qt headers.
#
# Usage: include_layers.sh [PROJECT_ROOT]
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

grep -rnE --include='*.h' --include='*.cpp' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' \
    platform deflate archive zip unzip containers components commands app cli tests 2>/dev/null |
awk '
function rank(path,    parts, n) {
  n = split(path, parts, "/")
  if (parts[1] == "tests") {
    if (path == "tests/interop/peers.h" || parts[2] == "support") return 0
    if (parts[2] == "interop") return rank("components/x")
    if (parts[2] == "gui") return rank("app/x")
    return rank(parts[2] "/x")
  }
  if (parts[1] in order) return order[parts[1]]
  return -1
}
# The layer folder a file belongs to: a test folder belongs to the library it tests.
function own(path,    parts) {
  split(path, parts, "/")
  if (parts[1] != "tests") return parts[1]
  if (parts[2] == "interop") return "components"
  if (parts[2] == "gui") return "app"
  return parts[2]
}
BEGIN {
  n = split("platform deflate archive zip unzip containers components commands", names, " ")
  for (i = 1; i <= n; i++) order[names[i]] = i
  order["app"] = n + 1
  order["cli"] = n + 1
  bad = 0
}
{
  # $0 is "file:line:text"
  file = $0; sub(/:.*/, "", file)
  text = $0; sub(/^[^:]*:[^:]*:/, "", text)
  if (text ~ /#[[:space:]]*include[[:space:]]*<Q/) {
    if (file !~ /^app\// && file !~ /^tests\/gui\//) { print $0 "   (Qt outside the window)"; bad = 1 }
    next
  }
  if (text !~ /"/) next
  target = text; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
  if (target !~ /\//) next
  to = rank(target)
  if (to < 0) next  # a tool folder (fuzz, bench) or a generated file
  from = rank(file)
  if (from == 0) from = rank("deflate/x")  # the shared test helpers use the platform layer alone
  if (to == 0 || to < from || own(target) == own(file)) next
  print $0 "   (" own(target) " is not below " own(file) ")"
  bad = 1
}
END { exit bad }
'
