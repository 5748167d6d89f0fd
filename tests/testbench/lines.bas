rem Prints twelve numbered lines, then idles.
for a = 1 to 12
print "line "
print a
print newline
next a
do
loop
end
