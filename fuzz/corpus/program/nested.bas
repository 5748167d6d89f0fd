for a = 1 to 3
for b = 1 to 3
call s
next b
next a
end
sub s
if a = b
call t
endif
end sub
sub t
let count2 = count2 + 1
end sub
