rem Prints "tick" after three seconds and "tock" right after it, then idles.
let t0 = 30
do while t0 > 0
loop
print "tick"
print "tock"
do
loop
end
