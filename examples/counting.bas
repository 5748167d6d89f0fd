rem Counting: a FOR loop counts up and adds the numbers in count1, a second
rem FOR loop counts down.
for a = 1 to 5
  print "a = "
  print a
  print
  let count1 = count1 + a
next a
print "sum of 1 to 5 = "
print count1
print
for b = 3 to 1
  print "countdown "
  print b
  print
next b
print "liftoff"
print
end
