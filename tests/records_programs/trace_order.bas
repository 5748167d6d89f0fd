rem The trace and the output in one stream, in the order they happened
do
let a = a + 1
print a
if a > 5
let b = 1
print "b is set"
endif
loop
end
