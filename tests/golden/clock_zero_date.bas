rem 01/01/1970 gives 0 and is ignored; 99:99:99 adds 362439 seconds
print time
print " "
print date
print
end
