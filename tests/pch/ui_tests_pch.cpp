// Builds the precompiled headers the interface tests share (ui_tests_pch.h); nothing else.
