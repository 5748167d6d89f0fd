rem IF, ELSE and ENDIF, nested
let a = 1
if a = 1
print "one "
else
print "not one "
endif
let a = 2
If a = 1
print "wrong "
ELSE
print "two "
endif
print
rem an IF inside a skipped branch is false, so neither of its branches runs
if a = 2
print "outer "
else
if a = 2
print "inner-if "
else
print "inner-else "
endif
print "outer-else "
endif
print
rem a second ELSE flips the branch once more
if a > 1
print "p1 "
else
print "p2 "
else
print "p3 "
endif
print
rem IF nested in a branch that runs
if a >= 2
if a <> 2
print "ne "
else
print "eq "
end if
print "in "
endif
print
rem END in a skipped branch is passed over
if a < 0
end
endif
let b = 0 - 1
if b = 0 - 1
print "minus one"
endif
rem the operand -1 reads as an absent operand: the IF fails
if a = -1
print "never"
endif
end
