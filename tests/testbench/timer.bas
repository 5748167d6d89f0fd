rem Waits b rounds of three steps, sets timer t0 to 3, then counts in a
rem the rounds of three steps that find t0 above 0, and prints a.
do while b > 0
let b = b - 1
loop
let t0 = 3
do while t0 > 0
let a = a + 1
loop
print a
end
