rem timers drop by 1 every 100 ms and stop at or below 0
let t1 = 2.5
let t0 = 3
do while t0 > 0
loop
print t0
print " "
print t1
print
rem the clock advances once per second
let a = time
do while time = a
loop
print "tick"
print
end
