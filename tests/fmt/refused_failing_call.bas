IF a > 0
call Pump
endif
END
sub pump
end sub
