# Reads the log ctest keeps of every test's output (Testing/Temporary/
# LastTest.log) and prints why each skipped test was skipped: ctest itself
# shows only "(Skipped)". GoogleTest writes the reason between the line that
# ends in ": Skipped" and its "[  SKIPPED ]" line.
/^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, "Test: ") + 6); inReason = 0; next }
/: Skipped$/ { inReason = 1; reason = ""; next }
inReason && /^\[  SKIPPED \] / {
  inReason = 0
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
