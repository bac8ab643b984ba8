Option Explicit
Dim a(3), i, s
Function Twice(x)
  Twice = x & x
End Function
Sub Fill(ByRef b)
  For i = 0 To UBound(b) : b(i) = i * 2 : Next
End Sub
Fill a
s = Join(Array("x", "y"), ",") & Twice("z") & Mid("hello", 2, 3) & Replace("aXb", "X", "-")
Select Case Len(s)
  Case 1, 2: s = s & "short"
  Case Else: s = UCase(s)
End Select
On Error Resume Next
i = 1 / 0
If Err.Number <> 0 Then s = s & Err.Description
On Error GoTo 0
Do While i < 10 : i = i + 1 : Loop
ReDim Preserve a(5)
s = s & CStr(DateAdd("d", 1, #2006-01-02#)) & FormatNumber(1234.5, 2) & Split("a b c")(1)
