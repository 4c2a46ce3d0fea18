<% Dim x
rem note
Response.Write("a") %>
