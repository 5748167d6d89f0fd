print'note
  ' all comment
let	a = 2 ' two
print "it's"
print ""
end
