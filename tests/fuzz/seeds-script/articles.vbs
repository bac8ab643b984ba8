
' An article list as XML; the style sheet below turns it into a table.
Function X(v)
  If IsNull(v) Or IsEmpty(v) Then X = "" Else X = StrToXMLStr(CStr(v))
End Function

Function D(v)
  If v <= 0 Then D = "" Else D = FormatDateTime(v, vbGeneralDate)
End Function

Function TypeText(t)
  Select Case t
    Case 2: TypeText = "Document"
    Case 3: TypeText = "Link"
    Case 7: TypeText = "Comment"
    Case 9: TypeText = "E-mail"
    Case 10: TypeText = "News"
    Case 11: TypeText = "Folder"
    Case 12: TypeText = "Event"
    Case 13: TypeText = "Contact"
    Case 14: TypeText = "Member"
    Case 19: TypeText = "Task"
    Case 23: TypeText = "Message"
    Case 26: TypeText = "Business ticket"
    Case 27: TypeText = "Business case"
    Case Else: TypeText = "Item"
  End Select
End Function

' The style sheet's address out of the escaped link the context hands.
Function StyleHref()
  Dim s, p
  s = CSSResource
  p = InStr(s, "href=&quot;")
  If p = 0 Then
    StyleHref = ""
  Else
    s = Mid(s, p + 11)
    StyleHref = Left(s, InStr(s, "&quot;") - 1)
  End If
End Function

Function Item(a)
  Dim info
  Set info = a.ModifyInfo
  Item = "<article><title>" & X(a.Title) & "</title><type>" & TypeText(a.Type) & "</type><created>" & _
    X(D(info.CreateDate)) & "</created><changed>" & X(D(info.ModifyDate)) & "</changed></article>"
End Function

Dim out, list, failed, a
out = "<articles css=""" & StyleHref() & """ title=""" & SourceTitle & """ user=""" & User & """ description=""" & _
  ReportDescription & """>"
On Error Resume Next
Set list = Articles
failed = Err.Number <> 0
On Error GoTo 0
If failed Then
  Set a = ArticleRep
  If Not a Is Nothing Then out = out & Item(a)
Else
  Do While list.MoveNext
    out = out & Item(list.Current)
  Loop
End If
Return out & "</articles>"
