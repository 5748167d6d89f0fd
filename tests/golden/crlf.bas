rem a file with CR LF line ends
for b = 1 to 2
print "pass 
print b
print
next b
end
