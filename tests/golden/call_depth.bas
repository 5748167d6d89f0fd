rem a subroutine that calls itself: a sixth open CALL fails
call deep
end
sub deep
let b = b + 1
print b
print " "
call deep
end sub
