REM Tank filler, written by hand: the formatter's fixture.
rem relay1 is the pump, input1 the float switch, t0 the pump's guard.
   LET count1 = 0
Let t0 = 50
DO
If input1 = 0
        IF relay1 = 0
LET   relay1   =   1
	CALL  log_start    ' tell it
  ENDIF
      Else
if relay1 = 1
let relay1 = 0
  End If
 ENDIF
   DO WHILE t0 > 0
let a = a + 1
LOOP
  FOR b = 1 TO 3
PRINT   "pass  "
print b
print
   NEXT b
  let t0 = 50   
if count1 >= 3
END
endif
  ' the pump runs again
Let input1 = 1
LOOP
END

SUB log_start
' counts the pump's starts
LET count1 = count1 + 1
PRINT "start "
  print count1
PRINT
  EMAIL   relay1
END SUB
