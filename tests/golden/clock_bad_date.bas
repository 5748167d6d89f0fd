rem a date without two-digit fields is ignored; the time still counts
print time
print " "
print date
print
end
