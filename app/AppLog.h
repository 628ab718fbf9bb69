#pragma once

// The program's hourly log. Starting or stopping it never disturbs the program.
bool AppLogStart();
void AppLogStop();
