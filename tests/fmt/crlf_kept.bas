IF a > 0
LET b = 1
ENDIF
END
