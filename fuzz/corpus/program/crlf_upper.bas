LET A = 1
Print A
IF a <> 0
END IF
End
