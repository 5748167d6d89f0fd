rem PRINT strings, values and line breaks; LOG; EMAIL
print "Hello, world"
print
print "it's not a comment"
print
print "no closing quote runs to the end
print
print "first" b
PRINT "second"
print
let c = 1.5
print c
print /
print apple
print A
print b12
print
rem the clock starts at 08/04/2009 22:15:48
print time
print " "
print Date
print " "
print tree
print TIME
let relay12 = 1
let input20 = 7
let count20 = 42
let extvar2 = 2.25
let ana1 = -3.5
let temp20 = 99.5
let rmt_relay20 = 3
let et1 = 3600
print relay123
print " "
print relay1x
print " "
print input20
print " "
print count20
print " "
print extvar2
print " "
print ana1
print " "
print temp20
print " "
print rmt_relay20
print
rem PRINT et0 is the element that LET et1 writes
print et0
print " "
print t9
print
log whatever follows is not read
email temp1
email TEMP8
email input20
email ana3
email relay12
email rmt_relay1
email hello
email
LOG
rem an empty string fails when it runs
print ""
print "never"
end
