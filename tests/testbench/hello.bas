rem Prints one line and ends.
let a = 1
print "hello "
print a
print newline
end
