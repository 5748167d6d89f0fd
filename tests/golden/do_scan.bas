rem a false DO WHILE passes over a plain DO: the first LOOP ends its scan
let a = 5
do while a < 3
do
print "inside "
loop
print "after the inner loop"
print
rem a false DO WHILE without a LOOP scans to the end of the text
do while a > 9
print "never "
end
sub unused
print "never either "
end sub
