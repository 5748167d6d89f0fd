rem start date and time from the command line; further words are ignored
print time
print " "
print date
print
let a = time
let b = date
let c = 02/29/2012
let d = 13:45:30
let e = 12/25/09
if date = 02/29/2012
print "leap day"
print
endif
if time >= 13:45:30
print "afternoon"
print
endif
print a
print " "
print b
print " "
print c
print " "
print d
print " "
print e
print
end
