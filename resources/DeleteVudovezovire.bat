@echo off
rem DeleteVudovezovire.bat
rem Removes the TALXFILTER filter driver (vudovezovire.sys) of the TLX508x hub
rem firmware update tool with the uninstall section of vudovezovire.inf, which
rem lies in the same folder as this script. Removing a class filter needs
rem administrator rights: without them the script starts itself again elevated
rem (the "runas" verb), waits for that copy and ends with its exit code, so
rem the caller knows when the driver is gone and whether it went.
rem System programs are started by their full paths: this folder is a
rem temporary folder, and a program of the same name placed here must not run.

setlocal
set "batfiledirectory=%~dp0"
set "system=%SystemRoot%\System32"

rem The filter manager command succeeds only with administrator rights.
"%system%\fltmc.exe" >nul 2>&1
if errorlevel 1 goto elevate
goto uninstall

:elevate
rem A parenthesis in the temporary folder's path would end the command below early.
if not "%TEMP%"=="%TEMP:(=%" goto badtemp
if not "%TEMP%"=="%TEMP:)=%" goto badtemp
"%system%\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -Command "$p = Start-Process -FilePath '%~f0' -Verb RunAs -Wait -PassThru; exit $p.ExitCode"
set "result=%errorlevel%"
endlocal & exit /b %result%

:badtemp
echo ERROR: %%TEMP%% path can not contain parenthesis
endlocal
exit /b 1

:uninstall
"%system%\rundll32.exe" %system%\setupapi.dll,InstallHinfSection DefaultUninstall 132 %batfiledirectory%vudovezovire.inf
set "result=%errorlevel%"
endlocal & exit /b %result%
