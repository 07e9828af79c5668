# Reads the log ctest keeps of every test's output (Testing/Temporary/
# LastTest.log) and prints why each skipped test was skipped: ctest itself
# shows only "(Skipped)". GoogleTest writes the reason between the line that
# ends in ": Skipped" and its "[  SKIPPED ]" line, which names the test (a
# ctest entry may be a whole test program, as under Wine).
/^[0-9]+\/[0-9]+ Test: / { inReason = 0; next }
/: Skipped$/ { inReason = 1; reason = ""; next }
inReason && /^\[  SKIPPED \] / {
  inReason = 0
  name = substr($0, 14)
  sub(/ \([0-9]+ ms\)$/, "", name)
  if (!(name in seen)) { seen[name] = 1; order[++count] = name; why[name] = reason }
  next
}
inReason { reason = reason (reason == "" ? "" : " ") $0 }
END {
  if (count == 0) exit 0
  printf "%d test%s skipped:\n", count, count == 1 ? "" : "s"
  for (i = 1; i <= count; ++i) {
    n = order[i]
    printf "  %s: %s\n", n, why[n] == "" ? "(no reason given)" : why[n]
  }
}
