let et1 = 22:15:50
let ed1 = 08/04/2009
let extvar0 = 7 * 6
let count1 = 16777216 + 5
let rmt_relay20 = 300
let ana20 = 1 / 0
let e = 7 % 3
print et1
print ed1
print extvar0
print count1
end
