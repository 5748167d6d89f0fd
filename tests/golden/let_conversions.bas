rem LET: expressions, conversions, clamps and roll-over
Let a = 7 / 2 ' a comment after the expression
let	b = -7 % 2
LET c = 7.9 % 2.5
let d = 9 more words
let e = 9
let e = 1 to 5
let f = -7 / 0
let g = -
let h = 1.2.3
let i = 12345678901234567890
let j = a * 3

' timers below zero are left alone by the countdown
let t0 = -2.5
let T4 = 0 - 4
let extvar0 = 1.5 * 3
let extvar1 = 16777217
let extvar2 = a + b
let EXTVAR3 = -2.5
let extvar4 = 10 / 4
rem counters never hold more than 16777216
let count1 = 20000000
let count2 = -1
let count3 = 7.9
let count4 = count3 + 1
let count20 = 100 + 23
rem event times carry one day into the event date of the same number
let et1 = 90000
let et2 = 0
let et3 = -3600
let et4 = 200000
let ed5 = 14460
let et5 = 86400
let ED6 = 08/04/2009
let et6 = 22:15:48
let et7 = et6 + 60
let et9 = 43200.7
rem device points keep the low 8 bits of the truncated value
let relay1 = 256
let relay2 = -1
let relay3 = 1.9
let relay05 = 2 + 3
let relay20 = relay2 - 55
let input1 = 300
let rmt_relay1 = 257
let temp1 = 21.5
let ana20 = 13 / 4
print relay1
print " "
print relay2
print " "
print relay3
print " "
print relay5
print " "
print relay20
print
print input1
print " "
print rmt_relay1
print " "
print temp1
print " "
print ana20
print
rem LET takes only = as its assignment
let a < 5
end
