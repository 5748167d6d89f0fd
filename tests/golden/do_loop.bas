rem DO WHILE tests its condition at the top of each pass
let a = 0
do while a < 3
let a = a + 1
print a
print " "
loop
print
rem a false DO WHILE skips its body and the DO WHILE loops nested in it
Do While a < 0
print "body "
do while b < 5
print "nested "
loop
print "after nested "
loop
print "skipped to here"
print
rem a plain DO loops until END
DO
let b = b + 1
if b = 4
print "b reached 4"
print
end
endif
loop
print "never"
end
