Attribute VB_Name = "tarvik"
' tarvik.bas - declarations of tarvik.dll for VB6 and VBA.
'
' tarvik.dll is a 32-bit DLL and loads only into 32-bit programs: VB6, and
' 32-bit Office (VBA6 or VBA7).  64-bit Office cannot load a 32-bit DLL at
' all; PtrSafe does not change that.  Office's bitness is shown under
' File > Account > About.
'
' Put tarvik.dll in the program's folder, in the document's folder (then
' ChDir there first), or on the PATH; or write its full path after Lib.
'
' port: an I/O port number, 0 to &HFFFF.  base: a parallel port's base
' address (LPT1 is usually &H378).  value, mask: a byte, 0 to 255.
' Every function that touches a port returns -1 when the giveio driver cannot
' be reached. Test_Tarvik returns 1 then; LibMain and WEP always return 1.
' On means electrically high and a Read returns 1 for high, 0 for low.
Option Explicit

' ---- Byte-wide register access (any I/O port) ----
Public Declare Function Write_Port_Bit Lib "tarvik.dll" (ByVal port As Long, ByVal value As Long) As Long
Public Declare Function Read_Port_Bit Lib "tarvik.dll" (ByVal port As Long) As Long
Public Declare Function Modify_Port_Bit_Off Lib "tarvik.dll" (ByVal port As Long, ByVal mask As Long) As Long
Public Declare Function Modify_Port_Bit_On Lib "tarvik.dll" (ByVal port As Long, ByVal mask As Long) As Long

' ---- Parallel-port lines (argument: the port's base address) ----
' Strobe: pin 1, output
Public Declare Function Strobe_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Strobe_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_Strobe Lib "tarvik.dll" (ByVal base As Long) As Long
' D0: pin 2, output
Public Declare Function D0_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D0_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D0 Lib "tarvik.dll" (ByVal base As Long) As Long
' D1: pin 3, output
Public Declare Function D1_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D1_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D1 Lib "tarvik.dll" (ByVal base As Long) As Long
' D2: pin 4, output
Public Declare Function D2_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D2_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D2 Lib "tarvik.dll" (ByVal base As Long) As Long
' D3: pin 5, output
Public Declare Function D3_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D3_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D3 Lib "tarvik.dll" (ByVal base As Long) As Long
' D4: pin 6, output
Public Declare Function D4_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D4_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D4 Lib "tarvik.dll" (ByVal base As Long) As Long
' D5: pin 7, output
Public Declare Function D5_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D5_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D5 Lib "tarvik.dll" (ByVal base As Long) As Long
' D6: pin 8, output
Public Declare Function D6_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D6_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D6 Lib "tarvik.dll" (ByVal base As Long) As Long
' D7: pin 9, output
Public Declare Function D7_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function D7_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_D7 Lib "tarvik.dll" (ByVal base As Long) As Long
' Ack: pin 10, input
Public Declare Function Read_Ack Lib "tarvik.dll" (ByVal base As Long) As Long
' Busy: pin 11, input
Public Declare Function Read_Busy Lib "tarvik.dll" (ByVal base As Long) As Long
' Pe: pin 12, input
Public Declare Function Read_Pe Lib "tarvik.dll" (ByVal base As Long) As Long
' Select: pin 13, input
Public Declare Function Read_Select Lib "tarvik.dll" (ByVal base As Long) As Long
' Autofeed: pin 14, output
Public Declare Function Autofeed_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Autofeed_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_Autofeed Lib "tarvik.dll" (ByVal base As Long) As Long
' Error: pin 15, input
Public Declare Function Read_Error Lib "tarvik.dll" (ByVal base As Long) As Long
' Init: pin 16, output
Public Declare Function Init_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Init_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_Init Lib "tarvik.dll" (ByVal base As Long) As Long
' Select_In: pin 17, output
Public Declare Function Select_In_On Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Select_In_Off Lib "tarvik.dll" (ByVal base As Long) As Long
Public Declare Function Read_Select_In Lib "tarvik.dll" (ByVal base As Long) As Long

' ---- Driver probe and stubs ----
' 0 when the driver is reachable, 1 when not.
Public Declare Function Test_Tarvik Lib "tarvik.dll" () As Long
Public Declare Function LibMain Lib "tarvik.dll" () As Long
' VB names cannot begin with an underscore: _WEP is declared as WEP.
Public Declare Function WEP Lib "tarvik.dll" Alias "_WEP" () As Long
