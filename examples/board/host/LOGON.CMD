; The logon command list: one module command a line, run at the start of every call.
; NEWUSER acts only for callers on its new-user levels (MODULES\NEWUSER.INI).
NEWUSER
