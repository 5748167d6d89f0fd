rem CALL runs a SUB after END; END SUB returns to the line after the CALL
let a = 1
call pump
print "back "
print a
print
call fill
print "done"
print
rem names are compared case by case: Pump is not pump
call Pump
end
sub pump
print "pump running "
let a = a + 1
call fill
end sub
sub fill
print "fill "
end sub
