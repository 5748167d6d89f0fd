if input1 = 1
let relay2 = 1
else
let relay2 = 0
endif
if temp3 <= 25.5
print "cool"
end if
end
