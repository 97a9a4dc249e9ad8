@echo off
rem DeleteVudovezovire.bat
rem Removes the TALXFILTER filter driver (vudovezovire.sys) of the TLX508x hub
rem firmware update tool with the uninstall section of vudovezovire.inf, which
rem lies in the same folder as this script. Removing a class filter needs
rem administrator rights: without them the script starts itself again through
rem the "runas" verb and ends.

setlocal
set "batfiledirectory=%~dp0"

rem The filter manager command succeeds only with administrator rights.
fltmc >nul 2>&1
if errorlevel 1 goto elevate
goto uninstall

:elevate
rem The re-launch script is written to %TEMP%; a parenthesis in that path would
rem end the redirections below early.
if not "%TEMP%"=="%TEMP:(=%" goto badtemp
if not "%TEMP%"=="%TEMP:)=%" goto badtemp
set "elevator=%TEMP%\ElevateDeleteVudovezovire.vbs"
> "%elevator%" echo Set shell = CreateObject^("Shell.Application"^)
>> "%elevator%" echo shell.ShellExecute "%~f0", "", "", "runas", 1
cscript //nologo "%elevator%"
del "%elevator%" >nul 2>&1
endlocal
exit /b 0

:badtemp
echo ERROR: %%TEMP%% path can not contain parenthesis
endlocal
exit /b 1

:uninstall
RUNDLL32.EXE SETUPAPI.DLL,InstallHinfSection DefaultUninstall 132 %batfiledirectory%vudovezovire.inf
endlocal
exit /b 0
