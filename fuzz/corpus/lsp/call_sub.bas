call blink
call blink
print "done"
end
sub blink
let relay1 = 1 - relay1
end sub
