IF a > 0
PRINT "a = "; a
endif
END
