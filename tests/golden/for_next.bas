rem FOR counts up, down, once, from truncated values and with 16-bit wrap
for a = 1 to 3
print a
print " "
next a
print a
print
for b = 3 TO 1
print b
print " "
next b
print
For c = 2 to 2
print c
NEXT c
print
for d = 1.9 to 3.7
print d
print " "
next d
print
for e = 40000 to 40002
print e
print " "
next e
print
rem nested loops
for f = 1 to 2
for g = 1 to 2
print f
print "-"
print g
print " "
next g
next f
print
rem a NEXT right after its FOR runs once per step up to the limit
for h = 1 to 5
next h
print h
print
rem the limit -1 reads as an absent operand: the FOR fails
for i = 1 to -1
next i
end
