; The logon command list: one module command a line, run at the start of every call.
; NEWUSER acts only for callers on its new-user levels (MODULES\NEWUSER.INI).
NEWUSER
; The chats stay loaded for the whole call with their hot keys (Alt-C, Alt-2, ...). The line
; chat is loaded first so that Alt-C reaches the split-screen chat first: that one takes the key
; for a caller with cursor addressing and leaves it to the line chat otherwise.
GASTRELL
PLOVERN
