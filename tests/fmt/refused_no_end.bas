LET a = 1
