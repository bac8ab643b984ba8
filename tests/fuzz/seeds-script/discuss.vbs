
' Text of a field for HTML: escaped, line breaks kept.
Function H(v)
  If IsNull(v) Or IsEmpty(v) Then
    H = ""
  Else
    H = Replace(StrToXMLStr(CStr(v)), vbLf, "<br>")
  End If
End Function

' A date, or nothing for a date that is not set.
Function D(v)
  If IsNull(v) Or IsEmpty(v) Then
    D = ""
  ElseIf v <= 0 Then
    D = ""
  Else
    D = FormatDateTime(v, vbGeneralDate)
  End If
End Function

' One row of a field table; a field without a value is left out.
Function Row(label, value)
  If Len(value) = 0 Then
    Row = ""
  Else
    Row = "<tr><th>" & label & "</th><td>" & value & "</td></tr>" & vbCrLf
  End If
End Function

' The report's style sheet link (the context hands it escaped for XML).
Function StyleLink()
  Dim s
  s = Replace(CSSResource, "&lt;", "<")
  s = Replace(s, "&gt;", ">")
  s = Replace(s, "&quot;", """")
  StyleLink = Replace(s, "&amp;", "&")
End Function

Function Head()
  Head = "<!DOCTYPE html>" & vbCrLf & "<html><head><meta charset=""utf-8""><title>" & SourceTitle & "</title>" & _
    StyleLink() & "</head>" & vbCrLf & "<body>" & vbCrLf & "<h1>" & SourceTitle & "</h1>" & vbCrLf
End Function

Function Foot()
  Foot = "<p class=""footer"">" & ReportDescription & " &middot; " & User & " &middot; " & _
    H(FormatDateTime(Now, vbGeneralDate)) & "</p>" & vbCrLf & "</body></html>" & vbCrLf
End Function

' The created and changed dates of an article.
Function Dates(a)
  Dim info
  Set info = a.ModifyInfo
  Dates = Row("Created", D(info.CreateDate)) & Row("Changed", D(info.ModifyDate))
End Function

Function Body(a)
  If Len(a.Text) = 0 Then
    Body = ""
  Else
    Body = "<div class=""text"">" & H(a.Text) & "</div>" & vbCrLf
  End If
End Function

' The report's articles: its list, else its one article.
Function Report()
  Dim out, list, failed, a
  out = Head()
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
  Report = out & Foot()
End Function

Function Item(a)
  Dim kind
  If a.IsDiscTopic Then kind = "Topic" Else kind = "Contribution"
  Item = "<div class=""item discussion""><h2>" & H(a.Title) & "</h2>" & vbCrLf & "<table>" & vbCrLf & _
    Row("Kind", kind) & Dates(a) & "</table>" & vbCrLf & Body(a) & "</div>" & vbCrLf
End Function

ReturnHTML Report()
